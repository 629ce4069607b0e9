// Help files put beside the running test program, where the notifier looks for its help, and
// removed again when the guard ends.
#pragma once

#include <string>
#include <vector>

class HelpFilesBeside {
public:
    // Names such as "Quillbell.HLP" and "Quillbell.chm"; each is made as an empty file.
    explicit HelpFilesBeside(std::vector<std::string> names);
    ~HelpFilesBeside();
    HelpFilesBeside(const HelpFilesBeside &) = delete;
    HelpFilesBeside &operator=(const HelpFilesBeside &) = delete;

    // The full path of a file of that name beside the program.
    static std::string PathOf(const std::string &name);

private:
    std::vector<std::string> paths_;
};

// The Simple MAPI records as the platform's <mapi.h> lays them out, for a comparison with our
// own declarations (the two cannot meet in one source: they declare the same names).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The record's size, then the offset of each field in the order the standard gives them;
// empty for a name it does not know ("MapiMessage", "MapiRecipDesc", "MapiFileDesc").
std::vector<std::size_t> PlatformLayout(const std::string &record);

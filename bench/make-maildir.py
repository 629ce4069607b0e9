#!/usr/bin/env python3
"""Makes a Maildir of generated mail for the benchmarks, delivered the way delivery agents do
(written to tmp/, renamed into new/ or cur/), with each file's time set to its delivery time.

The mix: half the messages in new/, a sixth in cur/ without S, a third in cur/ with S (so two
thirds unread); header blocks of 2-4 KB as real mail carries them (Received chains, DKIM and
ARC signatures, list headers); some subjects and names in encoded words; some messages
multipart, a part of those with attachments.

Usage: make-maildir.py <folder> <messages> [seed] [--spare <count> <folder>]
(prints the number of unread messages). With --spare, that many more messages, delivered
later, are written as plain files into the second folder, for a benchmark to move into new/ as
mail that arrives.
"""
import base64
import os
import random
import sys
import time

HOSTS = ["mx1.example.net", "mail.example.org", "smtp.corp.example.com", "relay.isp.example"]
WORDS = ("meeting report budget quarterly update review draft invoice travel plan schedule "
         "notes project release build server weekend lunch photos family contract offer "
         "question answer reminder urgent minutes agenda proposal feedback summary").split()
NAMES = ["Alice Martin", "Bob Chen", "Carol Dupont", "Dave O'Brien", "Eva Novak",
         "Frank Müller", "Grete Sørensen", "Hélène Lefèvre", "Ivan Petrov", "José García"]


def words(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def fold(name, value, width=76):
    """A header line folded at spaces, as mailers write long values."""
    line, out = name + ": ", []
    for word in value.split(" "):
        if len(line) + len(word) + 1 > width and line.strip():
            out.append(line.rstrip())
            line = " "
        line += word + " "
    out.append(line.rstrip())
    return "\r\n".join(out) + "\r\n"


def b64_lines(data, width=76):
    text = base64.b64encode(data).decode()
    return "\r\n".join(text[i:i + width] for i in range(0, len(text), width)) + "\r\n"


def q_encode(raw):
    return "".join(chr(b) if chr(b).isalnum() and b < 128 else ("_" if b == 32 else "=%02X" % b)
                   for b in raw)


def encoded_words(rng, text):
    """Encoded words of at most 75 characters, adjacent ones folded, as mailers write them."""
    charset, raw = "UTF-8", text.encode("utf-8")
    kind = rng.random()
    if kind < 0.15:
        charset, raw = "ISO-8859-1", text.encode("iso-8859-1", "replace")
    chunks, start = [], 0
    while start < len(raw):
        end = min(start + (36 if kind < 0.6 else 20), len(raw))
        while end < len(raw) and (raw[end] & 0xC0) == 0x80 and charset == "UTF-8":
            end += 1  # never split a character
        chunks.append(raw[start:end])
        start = end
    if kind < 0.6:
        words_ = ["=?%s?B?%s?=" % (charset, base64.b64encode(c).decode()) for c in chunks]
    else:
        words_ = ["=?%s?Q?%s?=" % (charset.lower(), q_encode(c)) for c in chunks]
    return "\r\n ".join(words_)


def from_header(rng, i):
    name = rng.choice(NAMES)
    user = name.split()[0].lower().encode("ascii", "ignore").decode() or "user"
    address = "%s.%d@%s" % (user, i % 97, rng.choice(["example.com", "example.org", "mail.example"]))
    kind = rng.random()
    if kind < 0.15:
        return address
    if kind < 0.3:
        last, first = name.split()[1], name.split()[0]
        return '"%s, %s" <%s>' % (last, first, address)
    if not name.isascii() or kind < 0.35:
        return "%s <%s>" % (encoded_words(rng, name), address)
    return "%s <%s>" % (name, address)


def subject_header(rng, i):
    text = "%s %s #%d" % (words(rng, 1).capitalize(), words(rng, rng.randint(2, 9)), i)
    kind = rng.random()
    if kind < 0.2:
        accented = text + rng.choice([" — résumé", " für Sie", " 日本語", " café ☕", " naïve"])
        return "Subject: " + encoded_words(rng, accented) + "\r\n"
    if kind < 0.3:
        text = "Re: Fwd: " + text + " " + words(rng, 12)
    return fold("Subject", text)


def trace_headers(rng, when, host):
    out = ["Return-Path: <bounce-%d@lists.example.org>\r\n" % rng.randint(1, 10**6),
           "Delivered-To: me@%s\r\n" % host]
    stamp = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(when))
    for hop in range(rng.randint(3, 8)):
        out.append(fold("Received", "from relay%d.example.net (relay%d.example.net [192.0.2.%d]) "
                        "by %s (Postfix) with ESMTPS id %08X for <me@%s>; %s" %
                        (hop, hop, rng.randint(1, 254), host, rng.getrandbits(32), host, stamp)))
    signature = base64.b64encode(rng.randbytes(256)).decode()
    out.append(fold("DKIM-Signature", "v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; "
                    "s=sel1; t=%d; h=from:to:subject:date:message-id:mime-version:content-type; "
                    "bh=%s; b=%s" % (when, base64.b64encode(rng.randbytes(32)).decode(),
                                     " ".join(signature[i:i + 60] for i in range(0, len(signature), 60)))))
    if rng.random() < 0.4:
        for n in (1, 2):
            seal = base64.b64encode(rng.randbytes(256)).decode()
            out.append(fold("ARC-Seal", "i=%d; a=rsa-sha256; t=%d; cv=pass; d=example.net; "
                            "s=arc; b=%s" % (n, when, " ".join(seal[i:i + 60] for i in range(0, len(seal), 60)))))
    out.append(fold("Authentication-Results", "%s; dkim=pass header.d=example.org; "
                    "spf=pass smtp.mailfrom=example.org; dmarc=pass (p=none) header.from=example.org"
                    % host))
    if rng.random() < 0.3:
        out += ["List-Id: <team.lists.example.org>\r\n",
                "List-Unsubscribe: <mailto:leave@lists.example.org>, "
                "<https://lists.example.org/unsubscribe/%d>\r\n" % rng.getrandbits(40),
                "Precedence: list\r\n"]
    out.append("X-Spam-Status: No, score=-%.1f required=5.0 tests=BAYES_00,DKIM_SIGNED\r\n"
               % rng.uniform(0, 3))
    return "".join(out)


def body_part(rng, size):
    lines = []
    while sum(len(l) + 2 for l in lines) < size:
        lines.append(words(rng, rng.randint(6, 12)))
    return "\r\n".join(lines) + "\r\n"


def make_message(rng, i, when, host):
    head = trace_headers(rng, when, host)
    head += "Message-ID: <%d.%d@%s>\r\n" % (when, i, host)
    head += "Date: %s\r\n" % time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(when))
    head += "From: %s\r\n" % from_header(rng, i)
    head += "To: Me <me@%s>\r\n" % host
    if rng.random() < 0.3:
        head += fold("Cc", ", ".join("%s <c%d@example.com>" % (rng.choice(NAMES).split()[0], n)
                                     for n in range(rng.randint(1, 6))))
    head += subject_header(rng, i)
    head += "MIME-Version: 1.0\r\n"
    kind = rng.random()
    if kind < 0.6:
        return (head + "Content-Type: text/plain; charset=utf-8\r\n"
                "Content-Transfer-Encoding: 8bit\r\n\r\n" + body_part(rng, rng.randint(300, 6000)))
    boundary = "=_b%016x" % rng.getrandbits(64)
    text = body_part(rng, rng.randint(300, 4000))
    alternative = ("Content-Type: multipart/alternative; boundary=\"%s-alt\"\r\n\r\n"
                   "--%s-alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n%s"
                   "--%s-alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>%s"
                   "</p></body></html>\r\n--%s-alt--\r\n"
                   % (boundary, boundary, text, boundary, text.replace("\r\n", "<br>\r\n"), boundary))
    if kind < 0.85:
        return head + alternative
    parts = ["--%s\r\n%s" % (boundary, alternative)]
    if kind < 0.88:
        # An inline picture with a name, as mailers send signatures.
        parts.append("--%s\r\nContent-Type: image/png; name=\"logo.png\"\r\n"
                     "Content-Disposition: inline; filename=\"logo.png\"\r\nContent-ID: <logo>\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\n%s" %
                     (boundary, b64_lines(rng.randbytes(rng.randint(2000, 12000)))))
    else:
        for n in range(rng.choice([1, 1, 1, 2, 3])):
            name = rng.choice(["report.pdf", "photo %d.jpg" % n, "budget.xlsx", "notes.txt"])
            if rng.random() < 0.2:
                disposition = "attachment; filename*=utf-8''r%C3%A9sum%C3%A9%20" + str(n) + ".pdf"
            else:
                disposition = "attachment; filename=\"%s\"" % name
            parts.append("--%s\r\nContent-Type: application/octet-stream\r\n"
                         "Content-Disposition: %s\r\nContent-Transfer-Encoding: base64\r\n\r\n%s" %
                         (boundary, disposition,
                          b64_lines(rng.randbytes(int(rng.paretovariate(1.2) * 8000) % 400000))))
    return (head + "Content-Type: multipart/mixed; boundary=\"%s\"\r\n\r\n"
            "This is a multi-part message in MIME format.\r\n\r\n" % boundary +
            "".join(parts) + "--%s--\r\n" % boundary)


def main():
    args = sys.argv[1:]
    spare, spare_dir = 0, None
    if "--spare" in args:
        at = args.index("--spare")
        spare, spare_dir = int(args[at + 1]), args[at + 2]
        del args[at:at + 3]
    if len(args) < 2:
        sys.exit(__doc__)
    root, count = args[0], int(args[1])
    rng = random.Random(int(args[2]) if len(args) > 2 else 5)
    for sub in ("tmp", "new", "cur"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    now = int(time.time())
    when = now - 2 * 365 * 86400
    unread = 0
    for i in range(count):
        when += rng.randint(1, 2 * 365 * 86400 * 2 // max(count, 1))
        # The steps add up to about two years, a little more at times: no delivery lies ahead
        # of now (a notifier would take it for new mail).
        when = min(when, now - 3600)
        host = rng.choice(HOSTS)
        data = make_message(rng, i, when, host).encode("utf-8")
        if i % 3 == 0:
            unique = "%d.M%dP%dQ%d.%s,S=%d,W=%d" % (when, rng.randint(0, 999999), rng.randint(100, 60000),
                                                   i, host.split(".")[0], len(data), len(data) + 80)
        else:
            unique = "%d.M%dP%d.%s" % (when, rng.randint(0, 999999), rng.randint(100, 60000),
                                       host.split(".")[0] + str(i))
        slot = i % 6
        if slot < 3:
            place = os.path.join(root, "new", unique)
            unread += 1
        elif slot == 3:
            place = os.path.join(root, "cur", unique + rng.choice([":2,", ":2,F", ":2,T"]))
            unread += 1
        else:
            place = os.path.join(root, "cur", unique + rng.choice([":2,S", ":2,RS", ":2,FS"]))
        temporary = os.path.join(root, "tmp", unique)
        with open(temporary, "wb") as f:
            f.write(data)
        os.utime(temporary, (when, when))
        os.rename(temporary, place)
    if spare:
        os.makedirs(spare_dir, exist_ok=True)
    for k in range(spare):
        when += rng.randint(1, 600)
        host = rng.choice(HOSTS)
        data = make_message(rng, count + k, when, host).encode("utf-8")
        unique = "%d.M%dP%d.%s" % (when, rng.randint(0, 999999), rng.randint(100, 60000),
                                   host.split(".")[0] + "s" + str(k))
        place = os.path.join(spare_dir, unique)
        with open(place, "wb") as f:
            f.write(data)
        os.utime(place, (when, when))
    print(unread)


if __name__ == "__main__":
    main()

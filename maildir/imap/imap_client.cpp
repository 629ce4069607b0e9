/*
 * Opens, logs in, watches and ends one IMAP session. ImapOpen connects, makes TLS, reads the
 * greeting and the capabilities and logs in, in that order, and the capabilities held in the
 * client decide how the login is sent. Ordinary commands go through Run. IDLE stays open after its
 * "+", so its three functions send and read by themselves and share idling and idleTag. Once
 * idling is set, ImapIdleEnd has to come before another command.
 */
#include "imap/imap_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "imap/imap_command.h"
#include "net/sasl.h"

using namespace imapwire;

namespace {

constexpr unsigned LOGOUT_TIMEOUT_MS = 2000;

bool Capability(ImapClient &c)
{
    Command cmd;
    cmd.Add("CAPABILITY");
    return Run(c, cmd, "the capability list");
}

bool Login(ImapClient &c, const ImapAccount &account)
{
    // Asks the stream itself whether TLS is up, not account.security, so the answer holds however
    // the connection was made.
    if (!c.net.tls && !account.allowPlainPassword)
        return Fail(c, ImapFailure::Unsafe,
                    "The password is not sent over a connection that is not encrypted.", true);
    Command cmd;
    if (ImapHas(c, "AUTH=PLAIN")) {
        SecretText payload;
        if (!SaslPlainMessage(account.user, account.password, &payload))
            return Fail(c, ImapFailure::Unsafe, "The user name or password cannot be sent.", true);
        if (ImapHas(c, "SASL-IR")) {
            cmd.Add("AUTHENTICATE PLAIN ");
            cmd.Add(payload);
        } else {
            // Without SASL-IR the payload is a segment of its own: Run sends this line, waits for
            // "+" and only then sends the payload with its line end.
            cmd.Add("AUTHENTICATE PLAIN\r\n");
            cmd.segments.push_back(payload);
        }
    } else if (ImapHas(c, "LOGINDISABLED")) {
        return Fail(c, ImapFailure::Login,
                    "The server does not allow logging in on this connection.", true);
    } else {
        cmd.Add("LOGIN ");
        AddString(c, cmd, account.user);
        cmd.Add(" ");
        AddString(c, cmd, account.password);
    }
    ImapResponse tagged;
    if (!Run(c, cmd, "the login", nullptr, IMAP_MAX_RESPONSE, &tagged)) {
        // Only a NO or BAD becomes a Login failure; a lost connection keeps its own reason. When
        // the refusal came in place of a "+", Run has not filled tagged, and the text it left in
        // c.detail is used.
        if (c.failure == ImapFailure::Refused) {
            std::string text = "The server refused the user name or password: " +
                               Clean(tagged.text.empty() ? std::string(c.detail) : tagged.text);
            return Fail(c, ImapFailure::Login, text, true);
        }
        return false;
    }
    // Run has absorbed the tagged answer by now, so a CAPABILITY code in it has already replaced
    // the set.
    c.loggedIn = true;
    // The login's answer may name the capabilities; else ask, as they may have changed.
    if (tagged.code != "CAPABILITY")
        return Capability(c);
    return true;
}

} // namespace

bool ImapHas(const ImapClient &client, const char *capability)
{
    return client.capabilities.count(capability) != 0;
}

bool ImapOpen(ImapClient &c, const ImapAccount &account)
{
    // A client may be opened again: what the last connection left is cleared first. nextTag is not
    // reset, so tags go on counting across connections.
    Drop(c);
    c.capabilities.clear();
    c.mailbox = ImapMailboxState();
    c.failure = ImapFailure::None;
    c.netStatus = NetStatus::Ok;
    c.detail[0] = '\0';
    c.callTimeoutMs = account.callTimeoutMs;
    NetStatus status = NetConnect(c.net, account.host, account.port, account.timeoutMs);
    if (status != NetStatus::Ok)
        return NetFail(c, status);
    // The handshake, the greeting and the login together.
    CallDeadline deadline(c, c.callTimeoutMs);
    if (account.security == ImapSecurity::Tls) {
        status = NetStartTls(c.net, account.pinSha256);
        if (status != NetStatus::Ok)
            return NetFail(c, status);
    }
    std::string wire;
    ImapResponse greeting;
    if (!ReadResponse(c, IMAP_MAX_RESPONSE, &wire, &greeting))
        return false;
    if (greeting.tag != "*" || (greeting.status != "OK" && greeting.status != "PREAUTH")) {
        if (greeting.status == "BYE")
            return Fail(c, ImapFailure::Refused,
                        "The server refused the connection: " + Clean(greeting.text), true);
        return Malformed(c);
    }
    Absorb(c, greeting);
    // A greeting such as "* OK [CAPABILITY IMAP4rev1 IDLE] ready" has filled the set through
    // Absorb, which saves asking.
    if (c.capabilities.empty() && !Capability(c))
        return false;
    if (account.security == ImapSecurity::StartTls) {
        // STARTTLS is only valid before login, so a session that begins logged in (PREAUTH) cannot
        // be made secure.
        if (greeting.status == "PREAUTH" || !ImapHas(c, "STARTTLS"))
            return Fail(c, ImapFailure::Network,
                        "The server does not offer a secure connection (STARTTLS).", true);
        Command cmd;
        cmd.Add("STARTTLS");
        if (!Run(c, cmd, "a secure connection")) {
            // Run keeps the connection after a NO or BAD, but this one must not go on unencrypted.
            Drop(c);
            return false;
        }
        status = NetStartTls(c.net, account.pinSha256);
        if (status != NetStatus::Ok)
            return NetFail(c, status);
        // What was said before TLS does not count.
        c.capabilities.clear();
        if (!Capability(c))
            return false;
    }
    if (greeting.status == "PREAUTH") {
        c.loggedIn = true;
        return true;
    }
    return Login(c, account);
}

void ImapLogout(ImapClient &c)
{
    // During IDLE the server expects DONE and no command, so the connection is then closed without
    // LOGOUT.
    if (c.net.s != INVALID_SOCKET && !c.idling) {
        // A short wait: the answer changes nothing.
        c.net.timeoutMs = std::min(c.net.timeoutMs, LOGOUT_TIMEOUT_MS);
        Command cmd;
        cmd.Add("LOGOUT");
        Run(c, cmd, "the logout", nullptr, IMAP_MAX_RESPONSE, nullptr, LOGOUT_TIMEOUT_MS);
    }
    Drop(c);
}

bool ImapNoop(ImapClient &c)
{
    Command cmd;
    cmd.Add("NOOP");
    return Run(c, cmd, "the check");
}

// True does not mean that IDLE runs: without the extension idling stays false, and ImapIdleWait
// sends a NOOP instead, returning once that is answered and not after ms.
bool ImapIdleBegin(ImapClient &c)
{
    if (c.idling)
        return true;
    if (!ImapHas(c, "IDLE"))
        return true;
    if (c.net.s == INVALID_SOCKET)
        return NetFail(c, NetStatus::Closed);
    c.idleTag = "Q" + std::to_string(c.nextTag++);
    CallDeadline deadline(c, c.callTimeoutMs);
    if (!Send(c, c.idleTag + " IDLE\r\n"))
        return false;
    std::string wire;
    ImapResponse r;
    for (;;) {
        if (!ReadResponse(c, IMAP_MAX_RESPONSE, &wire, &r))
            return false;
        if (r.tag == "+")
            break;
        if (r.tag == c.idleTag)
            return Fail(c, ImapFailure::Refused, "The server refused to wait: " + Clean(r.text),
                        false);
        if (r.tag != "*")
            return Malformed(c);
        Absorb(c, r);
    }
    c.idling = true;
    return true;
}

bool ImapIdleWait(ImapClient &c, unsigned ms)
{
    if (!c.idling)
        return ImapNoop(c);
    // Only whole responses are read: the rest of one (part of a TLS record, a line that
    // trickles in) is taken in now or at a later call, never waited for here.
    NetStatus status = NetWaitMore(c.net, ms);
    // One wait may bring several responses. Each whole one is absorbed before the stream is polled
    // again, and what is left stays buffered for the next call.
    while (status == NetStatus::Ok && ResponseBuffered(c)) {
        std::string wire;
        ImapResponse r;
        if (!ReadResponse(c, IMAP_MAX_RESPONSE, &wire, &r))
            return false;
        if (r.tag != "*")
            return Malformed(c); // IDLE ends only after our DONE
        // Run reads on after a BYE for its tagged answer; here no command is being finished, so
        // the connection counts as closed.
        if (r.status == "BYE")
            return NetFail(c, NetStatus::Closed);
        Absorb(c, r);
        status = NetPoll(c.net);
    }
    // What is buffered here is an unfinished response, which ReadResponse has not yet bounded.
    // Without this check it could grow from call to call.
    if (status == NetStatus::Ok && NetBuffered(c.net).size() > IMAP_MAX_RESPONSE)
        return Malformed(c);
    return status == NetStatus::Ok || NetFail(c, status);
}

bool ImapIdleEnd(ImapClient &c)
{
    if (!c.idling)
        return true;
    // Cleared before the answer is known: even if the server ends the wait with NO, a second call
    // sends no second DONE.
    c.idling = false;
    CallDeadline deadline(c, c.callTimeoutMs);
    if (!Send(c, "DONE\r\n"))
        return false;
    std::string wire;
    ImapResponse r;
    for (;;) {
        if (!ReadResponse(c, IMAP_MAX_RESPONSE, &wire, &r))
            return false;
        if (r.tag == c.idleTag)
            return r.status == "OK" || Fail(c, ImapFailure::Refused,
                                            "The server ended the wait: " + Clean(r.text), false);
        // Changes that crossed with our DONE arrive before the tagged answer and are absorbed like
        // others.
        if (r.tag != "*")
            return Malformed(c);
        Absorb(c, r);
    }
}

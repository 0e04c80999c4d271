// SPDX-FileCopyrightText: Halvik developers
// SPDX-License-Identifier: Apache-2.0

// What the exit status of `sendmail` says about a mail that was not delivered: refused for good,
// so that a retry cannot mend it, or failed for a cause that may pass.
//
// The sendmail interface of msmtp, Postfix, Exim, OpenSMTPD and nullmailer exits with the codes
// of <sysexits.h> (from BSD; glibc ships it; msmtp(1): "The standard sendmail exit status codes
// are used, as defined in sysexits.h"). Only the five that say the mail itself is wrong are taken
// as permanent; everything else may pass, bounded by the give-up time, because a transport down
// for a while, a 4xx answer or a configuration that someone is about to mend must not cost mail.
//
//   status  name            class      source, and what makes msmtp (1.8) give it
//   0       EX_OK           delivered  sysexits.h
//   64      EX_USAGE        permanent  sysexits.h: the command was used wrongly
//   65      EX_DATAERR      permanent  sysexits.h: the input data was wrong; msmtp: a recipient or
//                                      the sender refused with 5xx (550)
//   66      EX_NOINPUT      permanent  sysexits.h: the input could not be read
//   67      EX_NOUSER       permanent  sysexits.h: addressee unknown
//   68      EX_NOHOST       permanent  sysexits.h: host name unknown
//   69      EX_UNAVAILABLE  passing    sysexits.h: a service is unavailable; msmtp: a 4xx answer
//                                      ("451 try again later"), and a 5xx after DATA
//   70      EX_SOFTWARE     passing    sysexits.h: internal software error
//   71      EX_OSERR        passing    sysexits.h: system error (cannot fork, ...)
//   72      EX_OSFILE       passing    sysexits.h: a system file is missing
//   73      EX_CANTCREAT    passing    sysexits.h: an output file cannot be created
//   74      EX_IOERR        passing    sysexits.h: input/output error; msmtp: its -C file is missing
//   75      EX_TEMPFAIL     passing    sysexits.h: temporary failure, retry; msmtp: the connection
//                                      was refused ("cannot connect")
//   76      EX_PROTOCOL     passing    sysexits.h: remote error in protocol
//   77      EX_NOPERM       passing    sysexits.h: permission denied
//   78      EX_CONFIG       passing    sysexits.h: configuration error; msmtp: no configuration
//   other   -               passing    not a sendmail code: 1, 127 for a missing program, ...
// sendmail that ends by a signal, that is stopped at its time limit, or that cannot be started
// (missing, or no room for another process) also fails for a passing cause.
#pragma once

namespace halvik::server {

inline constexpr int firstPermanentSendmailStatus = 64;  // EX_USAGE
inline constexpr int lastPermanentSendmailStatus = 68;   // EX_NOHOST

// Whether a mail that sendmail did not deliver, exiting with `status` (not 0), may go at a later
// attempt: false for 64 to 68 only.
[[nodiscard]] constexpr bool sendmailStatusPasses(int status) {
    return status < firstPermanentSendmailStatus || status > lastPermanentSendmailStatus;
}

}  // namespace halvik::server

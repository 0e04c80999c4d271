/*
 * Hands the message to the mail program in one blocking call, with its error output merged into
 * `output`.
 */
#include "sendmail.h"

namespace halvik::server {

DeliveryOutcome deliverWithSendmail(std::string_view message, const std::string& program) {
    return runProgram(program, {"sendmail", "-t", "-i"}, message, ErrorStream::intoOutput);
}

}  // namespace halvik::server

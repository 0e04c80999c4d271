/*
 * Runs the helper once per message, passing it the encoded content and returning its output, or
 * throwing with its explanation when it fails; the helper's path is derived from the running
 * executable's.
 */
#include "mail_composer.h"

#include "child_process.h"
#include "mail_request.h"

#include <filesystem>
#include <system_error>

namespace halvik::server {

std::string composeInHelper(const MailContent& content, const std::string& program) {
    ProgramOutcome outcome = runProgram(program, {"agent-mail-message"}, encodeMailRequest(content), ErrorStream::apart);
    if (outcome.succeeded()) return std::move(outcome.output);
    // A negative status has its reason in `output`, other failures in `errors`.
    std::string& why = outcome.exitStatus < 0 ? outcome.output : outcome.errors;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    throw MailCompositionError(program + " exited with status " + std::to_string(outcome.exitStatus) + ": " + why);
}

std::string helperBeside(const char* relativePath) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    // Resolves ".." textually, so the result need not exist.
    return (self.parent_path() / relativePath).lexically_normal().string();
}

}  // namespace halvik::server

/*
 * Answers each script job with a "NotBuilt" failure; neither argument is used.
 */
#include "script_job.h"
namespace halvik::server {
std::optional<JobFailure> runScriptJob(const ScriptJob&, std::chrono::milliseconds) { return JobFailure{"NotBuilt", "no runtime yet"}; }
}

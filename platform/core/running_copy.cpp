/*
 * Builds the error text from the limit constant, so the seconds it names follow it.
 */
#include "core/running_copy.hpp"

#include <string>

namespace tesk::platform {

Error running_copy_did_not_answer() {
  return Error{"the running copy did not answer within " + std::to_string(RUNNING_COPY_ANSWER_LIMIT.count()) +
               " seconds"};
}

}  // namespace tesk::platform

// The screens' side of the ledger (ledger.h): an outcome or a period
// check's result as a message box.
#include "lib/file_messages.h"
#include "lib/resource.h"
#include "modules/masters/ledger.h"

namespace ledger {

int show_outcome(const Outcome& outcome) {
  if (outcome.message != 0) show_message(outcome.message);
  else if (outcome.status != 0) show_file_status(outcome.status);
  return 0;
}

int show_period_result(int result, int status) {
  if (status != 0) show_file_status(status);
  else if (int message = period_message(result); message != 0) show_message(message);
  return result;
}

}  // namespace ledger

#include "shell/help_topics.h"

#include "terminal/core/log_call.h"

namespace {
int requested;
}

int OpenHelpTopic(int topic) {
  ++requested;
  LogMessage(LOG_INFO, "Help topic %d asked for; the help pages are not installed.", topic);
  return 0;
}

int HelpTopicsRequested() { return requested; }

int OpenHelpByAnchor(const char* anchor) {
  ++requested;
  LogMessage(LOG_INFO, "Help on \"%s\" asked for; the help pages are not installed.", anchor ? anchor : "");
  return 0;
}

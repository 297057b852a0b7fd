// disclaim_form.h — the disclaimer shown on a start without this build's marker.
// Until its own work lands this module offers the least working form of its services.
#pragma once

// Shows the disclaimer modally; returns 1 when the user answered "Yes", else 0.
int DisclaimForm_Execute();

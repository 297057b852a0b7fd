// panel_wheel.h — the mouse wheel over a panel that scrolls scrolls it: a choice or number box the
// pointer passes on the way (one the user has not clicked into) does not take the wheel, which
// would change its value, and so the line, without the user seeing it happen.
#pragma once

// From now on, for every combo box and spin box inside a scroll area of the program: the wheel does
// not give it the focus (a click or Tab does); without the focus it hands the wheel on to the area,
// with the focus it takes it as before.
void PanelWheel_Install();

// The context that the life-cycle tests hand to the initialise dispatch: the test
// component libraries write their callback lines through it.
#pragma once

struct TstLifeLog {
  void (*write)(const char* line);
};

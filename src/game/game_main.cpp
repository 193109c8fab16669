#include "core/project_settings.h"

int GameMain() {
  GameStartHook();
  return 0;
}

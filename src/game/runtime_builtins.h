// The runtime built-ins the game calls (the game uses nothing else of the runtime).
#pragma once
#include "core/clocks.h"
#include "core/error_state.h"
#include "core/frame.h"
#include "core/isaac_random.h"
#include "core/maths.h"
#include "core/number_format.h"
#include "core/platform_query.h"
#include "core/program_end.h"
#include "files/file_builtins.h"
#include "gfx2d/draw_builtins.h"
#include "input_sound/keyboard_pad.h"
#include "input_sound/sound_effects.h"

#include "playback_test_env.h"

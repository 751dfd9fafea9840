#include "movie/load/State.h"

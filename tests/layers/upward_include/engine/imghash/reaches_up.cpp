#include "engine/quorix_engine.h"

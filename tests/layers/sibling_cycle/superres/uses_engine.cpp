#include "engine/quorix_parts.h"

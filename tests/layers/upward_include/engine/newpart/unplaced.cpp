#include "engine/quality/brisque.h"

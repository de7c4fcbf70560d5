#include "nn/net.h"

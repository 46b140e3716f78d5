#include "ukltv/ukltv.h"

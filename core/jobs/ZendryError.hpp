#pragma once

// The error type lives in the base target now; this name goes once its last users have moved.
#include "base/ZendryError.hpp"

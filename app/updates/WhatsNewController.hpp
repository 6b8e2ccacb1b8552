#pragma once
// The controller's earlier place, kept for code written against it; it lives in app/whatsnew now.
#include "app/whatsnew/WhatsNewController.hpp"

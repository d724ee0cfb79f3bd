/*
 * Gives marked classes and functions default visibility, even under -fvisibility=hidden.
 */
#pragma once

#define VXLWIDGETS_EXPORT __attribute__((visibility("default")))

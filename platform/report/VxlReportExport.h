/*
 * Gives marked report symbols default visibility, so other modules can link them.
 */
#pragma once

#define VXLREPORT_EXPORT __attribute__((visibility("default")))

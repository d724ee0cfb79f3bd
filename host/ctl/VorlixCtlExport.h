/*
 * Gives marked classes default symbol visibility, so other modules can link to them.
 */
#pragma once
#define VORLIXCTL_EXPORT __attribute__((visibility("default")))

/*
 * Makes a marked symbol visible outside its shared library, even when symbols are hidden by
 * default.
 */
#pragma once
#define VORLIXBASE_EXPORT __attribute__((visibility("default")))

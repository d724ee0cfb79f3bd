/*
 * Marks what stays visible outside the shared library when it is loaded.
 */
#pragma once
#define VNMMOVTOSRV_EXPORT __attribute__((visibility("default")))

#pragma once
// Units of the kit that the module only initialises at load and finalises at unload. Each keeps
// a count, so the host and the module may both hold them.

#include "VorlixCtlExport.h"

namespace Udateinfo
{
VORLIXCTL_EXPORT void initialization();
VORLIXCTL_EXPORT void finalization();
VORLIXCTL_EXPORT bool initialized();
} // namespace Udateinfo

namespace Scexcelexport
{
VORLIXCTL_EXPORT void initialization();
VORLIXCTL_EXPORT void finalization();
VORLIXCTL_EXPORT bool initialized();
} // namespace Scexcelexport

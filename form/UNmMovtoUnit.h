#pragma once
// The movement window's unit and the units it is built on, in the order a load makes their
// objects: the data module, the window, the report form, the lookup dialog (an unload frees
// them in the reverse order). A host of the window knows this and the window, nothing more.

class ModuleUnits;

namespace UNmMovto
{
void registerUnits(ModuleUnits &units);
} // namespace UNmMovto

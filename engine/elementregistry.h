#pragma once

namespace ZR {

// Registers every element class with the model factory under its class
// name. Called once at start-up, before any model is built; calling it again
// replaces each entry with the same creator.
void registerElementClasses();

} // namespace ZR

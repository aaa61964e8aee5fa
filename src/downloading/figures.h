#pragma once
// The names-and-figures rules (pure functions) land here.

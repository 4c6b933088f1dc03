#pragma once
// Checks the four texts built from a record against plain std::string
// versions of the same rules.

#include "card/CardRecord.h"

// `fromReadCard`: every slot of the record ends with a NUL, as ReadCard
// leaves it, so the card info and the dump must come out whole. Otherwise
// slots may run to their last byte, and a text may be cut at the end of its
// storage, never anywhere else.
void CheckCardTexts(CardKind kind, const CardRecord& record, bool fromReadCard);

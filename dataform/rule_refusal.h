#pragma once
// A program's own rule refusing a row it is asked to post or delete (rights
// a manager does not hold, say): its text is the whole message the user
// reads, not a fault of the engine, so a save shows it as it is.

#include "platform/value/value.h"

class Trule_refusal : public rv::DataError {
public:
    using rv::DataError::DataError;
};

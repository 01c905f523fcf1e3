#pragma once
// Telling a new user that the administrator's preset beside the program could not be read (a
// Card.set made 0600 by root, say): the user's settings folder then starts from the defaults,
// which must not pass unnoticed. Said once, at the start.
#include <optional>
#include <string>
#include <vector>

#include "core/failure_texts.h"

namespace tapwedge {

// The texts for the preset files that could not be read; nothing when there are none.
std::optional<FailureTexts> UnreadablePresetTexts(const std::vector<std::string>& presets);

}  // namespace tapwedge

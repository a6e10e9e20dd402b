#pragma once

namespace litho {
// The settings file layer comes here.
}  // namespace litho

#pragma once

// Not for the program: the window's shared state, reached by the window
// tests.

#include "app/main_window.h"

namespace litho::app {

struct LithophaneFormAccess {
  static bool& PictureLoaded(TLithophaneForm& form) { return form.*State::kPictureLoaded; }
  static litho::PictureRaster& PictureBitmap(TLithophaneForm& form) { return form.*State::kPictureBitmap; }
  static bool& UnitsInInches(TLithophaneForm& form) { return form.*State::kUnitsInInches; }

 private:
  // The protected members, named through a class derived from the window.
  struct State : TLithophaneForm {
    static constexpr auto kPictureLoaded = &State::PictureLoaded;
    static constexpr auto kPictureBitmap = &State::PictureBitmap;
    static constexpr auto kUnitsInInches = &State::UnitsInInches;
  };
};

}  // namespace litho::app

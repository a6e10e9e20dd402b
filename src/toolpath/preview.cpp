#include "toolpath/preview.h"

namespace litho {

// Stand-in until the simulation lands: pictures of the picture's size.
PreviewResult ComputePreview(const JobSettings&, const PictureRaster& picture, const MachineLimits&,
                             const std::atomic<bool>*, const std::function<void(double)>&) {
  PreviewResult r;
  for (GreyPicture* g : {&r.backlit, &r.relief}) {
    g->width = picture.width;
    g->height = picture.height;
    g->pixels.assign(static_cast<size_t>(picture.width) * picture.height, 128);
  }
  return r;
}

}  // namespace litho

#pragma once
// Real-CUGAN's pre- and postprocessing compute shaders, GLSL compiled at run
// time on the runtime's storage switches: with NN_int8_storage the image
// rows are interleaved bytes (the specialisation constant `bgr`, id 0, swaps
// colour bytes 0 and 2), otherwise planar floats 0..255; tiles are `sfp`
// planes. Each role has a plain form and a TTA form over the eight flipped
// and transposed copies of a tile.
//
// Preprocess: bindings rows, tile (TTA: tiles 0-7), alpha; push constants
//   w h cstep  outw outh outcstep  pad_top pad_left crop_x crop_y  channels alphaw alphah;
//   over outw x outh x channels.
// Postprocess: bindings network output (TTA: 0-7), alpha, output rows;
//   w h cstep  outw outh outcstep  offset_x gx_max  channels alphaw alphah;
//   over gx_max x outh x channels.
// 4x postprocess: bindings rows, network residual (TTA: 0-7), alpha, output rows;
//   imw imh imcstep  w h cstep  outw outh outcstep  crop_x crop_y  offset_x gx_max
//   channels alphaw alphah; over gx_max x outh x channels.
namespace zenko {

extern const char* const cugan_preprocess_shader;
extern const char* const cugan_preprocess_tta_shader;
extern const char* const cugan_postprocess_shader;
extern const char* const cugan_postprocess_tta_shader;
extern const char* const cugan_postprocess_4x_shader;
extern const char* const cugan_postprocess_4x_tta_shader;

}  // namespace zenko

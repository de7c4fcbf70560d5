// The storage switches of every compute shader. The run-time compiler puts
// this text in front of each source it compiles, and the build puts it in
// front of the built-in modules, so both roads see the same switches. Before
// it, NN_fp16_storage is defined (as 1) when blobs hold 16-bit floats and
// NN_int8_storage when 8-bit buffers may be declared.
#ifdef NN_fp16_storage
#extension GL_EXT_shader_16bit_storage : require
#define sfp float16_t
#else
#define sfp float
#endif
#ifdef NN_int8_storage
#extension GL_EXT_shader_8bit_storage : require
#endif
// One blob element as float; a float stored into a blob element.
#define buffer_ld1(buf, i) float(buf[i])
#define buffer_st1(buf, i, v) { buf[i] = sfp(v); }

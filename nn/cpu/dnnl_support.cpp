#include "nn/cpu/dnnl_support.h"

#include <omp.h>

namespace nn::cpu {

using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

dnnl::engine& dnnl_engine() {
  static dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  return engine;
}

dnnl::memory::desc planar_desc(int c, int h, int w, size_t cstep) {
  const auto cs = static_cast<dnnl::memory::dim>(cstep);
  return dnnl::memory::desc({1, c, h, w}, dt::f32, dnnl::memory::dims{c * cs, cs, w, 1});
}

dnnl::memory wrap(const dnnl::memory::desc& md, const void* data) {
  return dnnl::memory(md, dnnl_engine(), const_cast<void*>(data));
}

bool append_activation(dnnl::post_ops& ops, const Activation& act) {
  switch (act.type) {
    case Activation::None: return true;
    case Activation::ReLU: ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, 0.f, 0.f); return true;
    case Activation::LeakyReLU: ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, act.a, 0.f); return true;
    case Activation::Clip: ops.append_eltwise(1.f, dnnl::algorithm::eltwise_clip, act.a, act.b); return true;
    case Activation::Sigmoid: ops.append_eltwise(1.f, dnnl::algorithm::eltwise_logistic, 0.f, 0.f); return true;
    default: return false;
  }
}

dnnl::memory reorder_to(const dnnl::memory& user, const dnnl::memory::desc& wanted) {
  if (user.get_desc() == wanted) return user;
  dnnl::memory out(wanted, dnnl_engine());
  dnnl::stream s(dnnl_engine());
  dnnl::reorder(user, out).execute(s, const_cast<dnnl::memory&>(user), out);
  s.wait();
  return out;
}

void run_primitive(const dnnl::primitive& prim, const dnnl::primitive_desc_base& pd,
                   std::unordered_map<int, dnnl::memory> args, const dnnl::memory& user_src,
                   const dnnl::memory& user_dst, const Option& opt) {
  const int saved_threads = omp_get_max_threads();
  omp_set_num_threads(opt.num_threads);
  dnnl::stream s(dnnl_engine());
  dnnl::memory src = user_src;
  const dnnl::memory::desc src_md = pd.query_md(dnnl::query::src_md);
  if (src_md != user_src.get_desc()) {
    src = dnnl::memory(src_md, dnnl_engine());
    dnnl::reorder(user_src, src).execute(s, const_cast<dnnl::memory&>(user_src), src);
  }
  dnnl::memory dst = user_dst;
  const dnnl::memory::desc dst_md = pd.query_md(dnnl::query::dst_md);
  if (dst_md != user_dst.get_desc()) dst = dnnl::memory(dst_md, dnnl_engine());
  args[DNNL_ARG_SRC] = src;
  args[DNNL_ARG_DST] = dst;
  const dnnl::memory::desc scratch_md = pd.query_md(dnnl::query::scratchpad_md);
  if (scratch_md.get_size() > 0) args[DNNL_ARG_SCRATCHPAD] = dnnl::memory(scratch_md, dnnl_engine());
  prim.execute(s, args);
  if (dst != user_dst) dnnl::reorder(dst, user_dst).execute(s, dst, const_cast<dnnl::memory&>(user_dst));
  s.wait();
  omp_set_num_threads(saved_threads);
}

}  // namespace nn::cpu

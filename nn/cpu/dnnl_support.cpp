#include "nn/cpu/dnnl_support.h"

#include <omp.h>

#include <cmath>

namespace nn::cpu {

using tag = dnnl::memory::format_tag;
using dt = dnnl::memory::data_type;

dnnl::engine& dnnl_engine() {
  static dnnl::engine engine(dnnl::engine::kind::cpu, 0);
  return engine;
}

ThreadScope::ThreadScope(int threads) : saved_(omp_get_max_threads()) {
  omp_set_num_threads(threads > 0 ? threads : 1);
}

ThreadScope::~ThreadScope() { omp_set_num_threads(saved_); }

dnnl::memory::desc mat_desc(const Mat& m) {
  const dnnl::memory::dim C = static_cast<dnnl::memory::dim>(m.c) * m.elempack, H = m.h, W = m.w;
  if (m.elempack == 1) {
    const auto cs = static_cast<dnnl::memory::dim>(m.cstep);
    return dnnl::memory::desc({1, C, H, W}, dt::f32, dnnl::memory::dims{C * cs, cs, W, 1});
  }
  if (m.c == 1) return dnnl::memory::desc({1, C, H, W}, dt::f32, tag::nhwc);
  switch (m.elempack) {
    case 4:
      return dnnl::memory::desc({1, C, H, W}, dt::f32, tag::nChw4c);
    case 8:
      return dnnl::memory::desc({1, C, H, W}, dt::f32, tag::nChw8c);
    default:
      return dnnl::memory::desc({1, C, H, W}, dt::f32, tag::nChw16c);
  }
}

dnnl::memory wrap(const dnnl::memory::desc& md, const void* data) {
  return dnnl::memory(md, dnnl_engine(), const_cast<void*>(data));
}

void create_output(Mat& m, const dnnl::memory::desc& chosen, int c, int h, int w, const Option& opt) {
  if (opt.use_packing_layout) {
    const dnnl::memory::dims dims{1, c, h, w};
    for (int pack : {16, 8, 4}) {
      if (c % pack != 0) continue;
      const tag t = pack == 16 ? tag::nChw16c : (pack == 8 ? tag::nChw8c : tag::nChw4c);
      if (chosen == dnnl::memory::desc(dims, dt::f32, t)) {
        m.create(w, h, c / pack, sizeof(float) * pack, pack);
        return;
      }
    }
    if (c > 1 && chosen == dnnl::memory::desc(dims, dt::f32, tag::nhwc)) {
      m.create(w, h, 1, sizeof(float) * c, c);
      return;
    }
  }
  m.create(w, h, c);
}

bool append_activation(dnnl::post_ops& ops, const Activation& act) {
  switch (act.type) {
    case Activation::None:
      return true;
    case Activation::ReLU:
      ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, 0.f, 0.f);
      return true;
    case Activation::LeakyReLU:
      ops.append_eltwise(1.f, dnnl::algorithm::eltwise_relu, act.a, 0.f);
      return true;
    case Activation::Clip:
      ops.append_eltwise(1.f, dnnl::algorithm::eltwise_clip, act.a, act.b);
      return true;
    case Activation::Sigmoid:
      ops.append_eltwise(1.f, dnnl::algorithm::eltwise_logistic, 0.f, 0.f);
      return true;
    case Activation::HardSwish:
      // oneDNN's is x * min(max(x + 3, 0), 6) / 6: the usual alpha 1/6 and beta 1/2 (as written in text).
      if (std::fabs(act.a - 1.f / 6.f) > 1e-6f || act.b != 0.5f) return false;
      ops.append_eltwise(1.f, dnnl::algorithm::eltwise_hardswish, 0.f, 0.f);
      return true;
    default:
      return false;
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

namespace {

// Working memory for one execution, from the runtime's own blocks: within a
// network run they come back warm instead of as fresh pages every layer.
dnnl::memory working_memory(const dnnl::memory::desc& md, Mat& holder) {
  holder.create(static_cast<int>((md.get_size() + sizeof(float) - 1) / sizeof(float)));
  return wrap(md, holder.data);
}

}  // namespace

void run_primitive(const dnnl::primitive& prim, const dnnl::primitive_desc_base& pd,
                   std::unordered_map<int, dnnl::memory> args, const dnnl::memory& user_src,
                   const dnnl::memory& user_dst) {
  dnnl::stream s(dnnl_engine());
  Mat src_block, dst_block, scratch_block;
  dnnl::memory src = user_src;
  const dnnl::memory::desc src_md = pd.query_md(dnnl::query::src_md);
  if (src_md != user_src.get_desc()) {
    src = working_memory(src_md, src_block);
    dnnl::reorder(user_src, src).execute(s, const_cast<dnnl::memory&>(user_src), src);
  }
  dnnl::memory dst = user_dst;
  const dnnl::memory::desc dst_md = pd.query_md(dnnl::query::dst_md);
  if (dst_md != user_dst.get_desc()) dst = working_memory(dst_md, dst_block);
  args[DNNL_ARG_SRC] = src;
  args[DNNL_ARG_DST] = dst;
  const dnnl::memory::desc scratch_md = pd.query_md(dnnl::query::scratchpad_md);
  if (scratch_md.get_size() > 0) args[DNNL_ARG_SCRATCHPAD] = working_memory(scratch_md, scratch_block);
  prim.execute(s, args);
  if (dst != user_dst) dnnl::reorder(dst, user_dst).execute(s, dst, const_cast<dnnl::memory&>(user_dst));
  s.wait();
}

void run_primitive(const dnnl::primitive& prim, const dnnl::primitive_desc_base& pd,
                   std::unordered_map<int, dnnl::memory> args, const Mat& src, Mat& dst) {
  run_primitive(prim, pd, std::move(args), wrap(mat_desc(src), src.data), wrap(mat_desc(dst), dst.data));
}

}  // namespace nn::cpu

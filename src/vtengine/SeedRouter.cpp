// Grouping of a memory's seeding plans by their first join.
#include "SeedRouter.h"

#include <algorithm>

namespace vt {

// Sorts the seeds into firing order and files each one's position as a direct bit or under an
// index group and partner memory. Sorting comes first because those positions become the bit
// numbers that route walks upwards. Plans must already be linked, since their index and memory
// pointers are the grouping keys.
SeedRouter::SeedRouter(const std::vector<Seed>& users) : ordered_(users) {
  std::sort(ordered_.begin(), ordered_.end(), firesBefore);
  // Rounds up to whole words: 65 seeds take two.
  direct_.assign((ordered_.size() + 63) / 64, 0);
  for (std::size_t k = 0; k < ordered_.size(); ++k) {
    const Seed& seed = ordered_[k];
    const SeedPlan& plan = seed.first->plans[seed.second];
    const JoinStep* first = plan.steps.empty() ? nullptr : &plan.steps.front();
    // Single-variable plans, scans and probes of writable fields stay direct.
    const bool routable = first && first->index && first->probe.type == Operand::Field &&
                          first->probe.var == seed.second && first->probe.isStableField();
    if (!routable) {
      direct_[k / 64] |= std::uint64_t{1} << (k % 64);
      continue;
    }
    auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) {
      return g.index == first->index && g.probe == first->probe.field;
    });
    if (group == groups_.end()) {
      groups_.push_back(Group{first->index, first->probe.field, {}});
      group = groups_.end() - 1;
    }
    auto partner = std::find_if(group->partners.begin(), group->partners.end(),
                                [&](const Partner& p) { return p.memory == first->memory; });
    if (partner == group->partners.end()) {
      group->partners.push_back(Partner{first->memory, {}});
      partner = group->partners.end() - 1;
    }
    partner->seeds.push_back(static_cast<std::uint32_t>(k));
  }
  // route finds partners by binary search on this order.
  for (Group& g : groups_) {
    std::sort(g.partners.begin(), g.partners.end(),
              [](const Partner& a, const Partner& b) { return a.memory < b.memory; });
  }
}

}  // namespace vt

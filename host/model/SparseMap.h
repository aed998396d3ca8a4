// A map that most elements leave empty, one pointer until it holds something.
#pragma once
#include <map>
#include <memory>

namespace qolt::model_detail {

// A map that most elements leave empty (overrides, external data): it costs one pointer until
// its first entry is made.
template <typename Key, typename Value>
class SparseMap {
public:
    using Map = std::map<Key, Value>;

    const Map& Get() const { return m_map ? *m_map : None(); }
    Map& Edit()
    {
        if (!m_map)
            m_map = std::make_unique<Map>();
        return *m_map;
    }
    bool Empty() const { return !m_map || m_map->empty(); }
    void Clear() { m_map.reset(); }

private:
    static const Map& None()
    {
        static const Map none;
        return none;
    }

    std::unique_ptr<Map> m_map;
};

} // namespace qolt::model_detail

/*
 * Keeps one process-wide ServiceSettings behind a single mutex: readers get a copy, writers
 * replace the whole value, and the scoped form swaps its settings in under the lock and puts the
 * previous ones back when it is destroyed.
 */
#include "rarurarez_idoredur_uri/service_settings.hpp"

#include <mutex>
#include <utility>

namespace rarurarez_idoredur_uri {
namespace {

std::mutex g_mutex;

ServiceSettings& current() {
    static ServiceSettings settings;
    return settings;
}

}  // namespace

std::string ServiceSettings::version_manifest_url() const {
    return vendor_meta + "/mc/game/version_manifest_v2.json";
}

std::string ServiceSettings::runtime_list_url() const {
    return vendor_meta +
           "/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json";
}

ServiceSettings service_settings() {
    const std::lock_guard lock(g_mutex);
    return current();
}

void set_service_settings(ServiceSettings settings) {
    const std::lock_guard lock(g_mutex);
    current() = std::move(settings);
}

ScopedServiceSettings::ScopedServiceSettings(ServiceSettings settings) {
    const std::lock_guard lock(g_mutex);
    // The exchange happens in one locked step, so no reader can see the moment between saving the
    // old value and installing the new one.
    previous_ = std::exchange(current(), std::move(settings));
}

ScopedServiceSettings::~ScopedServiceSettings() {
    set_service_settings(std::move(previous_));
}

}  // namespace rarurarez_idoredur_uri

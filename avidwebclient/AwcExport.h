// Marks the public interface of the Interplay client.
#pragma once

#define AWC_EXPORT __attribute__((visibility("default")))

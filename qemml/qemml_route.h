// The route of a prepared buffer record through the stage queues.
#pragma once

struct qemml_path;
struct qemml_bufferinfo;

// Capacity of a route text with its terminator.
constexpr int QEMML_ROUTE_TEXT = 8;

// Writes the stage letters of the executor kinds in the plan's order list
// (a kind counts when any entry has it) into route (QEMML_ROUTE_TEXT bytes):
// 'r' (4), 'j' (16), then on an output path 't' (128), 'c' (2), 'd' (1), on
// an input path 'd', 'c', 't', then 'f' (64), 'e' (8), 'p' (32).
void qemml_buffer_route(qemml_path* path, qemml_bufferinfo* record, char* route);

// The bodies of serviceSearch and serviceSearchEach after their arguments
// were checked: the request, admission, selection, the serial search and
// the hand-over of lines to a cursor or a callback. The warm corpus's steps
// come as a road: those of warm_steps.h for every handle, a test's own
// steps in tests.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/result.h"
#include "service/api/candidate_file.h"
#include "service/api/search_request.h"
#include "service/api/stop_signal.h"
#include "service/api/warm_steps.h"
#include "sorvik/service.h"

namespace sorvik {

struct WarmRoad {
  void (*admit)(ServiceHandle& handle, const SearchRequest& request, AdmittedSearch& admitted) = admitSearch;
  Result<std::vector<CandidateFile>> (*select)(ServiceHandle& handle, AdmittedSearch& admitted,
                                               const SearchRequest& request,
                                               const StopSignal* stop) = selectCandidates;
  int (*exists)(ServiceHandle& handle, const SearchRequest& request) = scanForAnyMatch;
};

// serviceSearch with valid arguments: kNothing with the cursor in *out, or
// kCannotServe or kFailed with nothing stored.
int searchToCursor(ServiceHandle& handle, const SearchOptions& options, ResultCursor** out,
                   const WarmRoad& road = {});

// serviceSearchEach with valid arguments: kProduced, kNothing, kCannotServe
// or kFailed.
int searchToCallback(ServiceHandle& handle, const void* pattern, std::size_t pattern_len,
                     const SearchEachOptions& options, ResultCallback callback, void* user,
                     const WarmRoad& road = {});

}  // namespace sorvik

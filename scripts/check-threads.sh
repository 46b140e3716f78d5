#!/usr/bin/env bash
# Each file of src/ that starts a thread of its own (std::thread, std::jthread,
# pthread_create, SDL_CreateThread, libpulse's threaded main loop) is named in docs/ARCHITECTURE.md's table of threads, so that the table
# says every thread the program runs, what it runs, its locks and how long it lives.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
table=$(sed -n '/^## Threads of the window host/,/^## /p' docs/ARCHITECTURE.md)
status=0
while IFS= read -r file; do
  if ! grep -qF "$file" <<<"$table"; then
    echo "check-threads: $file starts a thread that docs/ARCHITECTURE.md's table of threads does not name" >&2
    status=1
  fi
done < <(grep -rlE --include='*.cpp' --include='*.h' '(std::(j)?thread *(\(|[a-z_]+ *\(|\{)|= *std::(j)?thread\(|pthread_create *\(|SDL_CreateThread *\(|pa_threaded_mainloop_start *\()' src | sort)
exit $status

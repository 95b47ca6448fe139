# The everyday commands: `make run`, `make test` and `make check`.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
WEB_BUILD ?= build-web
DEB_BUILD ?= build-deb
PREFIX ?= /usr/local
WEB_PORT ?= 8000
FUZZ_SECONDS ?= 300
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all run test check test-web test-sanitize fuzz deps deps-run build configure-all corpus lint bench bench-web \
  web web-serve clean install uninstall deb

all: build

# Every package: for the tests, the browser build, the checks and the
# Debian package too. deps-run: only those the show is built and run with.
deps:
	@scripts/install-deps.sh
deps-run:
	@scripts/install-deps.sh run

# The build folder is configured once, by whichever command comes first.
# `make run` configures it without the tests and the benchmarks (it has not
# installed their packages); the commands that build them turn them on in
# the same folder when it was configured so.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CONFIGURE_FLAGS) $(CMAKE_FLAGS)
run: CONFIGURE_FLAGS = -DORB_TESTS=OFF -DORB_BENCH=OFF

configure-all: $(BUILD)/build.ninja
	@grep -qx 'ORB_TESTS:BOOL=ON' $(BUILD)/CMakeCache.txt && grep -qx 'ORB_BENCH:BOOL=ON' $(BUILD)/CMakeCache.txt || \
	  cmake -S . -B $(BUILD) -DORB_TESTS=ON -DORB_BENCH=ON

build: deps configure-all
	cmake --build $(BUILD) -j $(JOBS)

# Builds only what the show needs (the program and its music module) and
# runs it in this folder, where F12's screenshots and the recording made
# without a display (orb.mp4) are written; orb finds its module beside it.
run: deps-run $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target orb music_module
	$(BUILD)/orb

# Real modules from Debian packages for the player's tests; the tests that
# need them fail with a clear message when they could not be fetched.
# (Downloaded with apt-get download, not installed.)
FETCH_CORPUS = @if [ -x scripts/fetch-corpus.sh ]; then \
	  ORB_CORPUS_DIR=$(abspath $(BUILD))/corpus scripts/fetch-corpus.sh || \
	    echo "warning: the module corpus could not be fetched; the tests that need it will fail" >&2; \
	fi
CTEST = ORB_CORPUS_DIR=$(abspath $(BUILD))/corpus ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
corpus: deps
	$(FETCH_CORPUS)

# Everything: the native tests, then the browser tests, which run even when
# a native test failed; either failing fails the command.
test: build corpus web tests/web/node_modules/.package-lock.json
	status=0; $(CTEST) || status=1; \
	  ($(WEB_TESTS)) || status=1; exit $$status

# The native build and its tests alone, with the packages already there:
# nothing is installed (the corpus is fetched when missing), no browser.
check: configure-all
	cmake --build $(BUILD) -j $(JOBS)
	$(FETCH_CORPUS)
	$(CTEST)

# The browser build: a static site in $(WEB_BUILD)/site (index.html, its
# script and audio worklet, orb.js, orb.wasm, the module, favicon.ico),
# built with Debian's emscripten; the module and the icon are made by the
# native build.
web: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target music_module orb icons
	scripts/build-web.sh $(WEB_BUILD) "$(abspath $(BUILD))/orb!.mod" "$(abspath $(BUILD))/icons/favicon.ico"

# Serves the site on 127.0.0.1 as any static web host would.
web-serve: web
	node web/serve.mjs $(WEB_BUILD)/site $(WEB_PORT)

# The browser tests, in Debian's chromium, headless; they compare the site
# with the native program. Their npm packages are pinned in the lock file.
tests/web/node_modules/.package-lock.json: tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund
	touch $@

WEB_TESTS = cd tests/web && ORB=$(abspath $(BUILD))/orb SITE=$(abspath $(WEB_BUILD))/site \
	  node --test --test-concurrency=1 *.test.mjs
test-web: web tests/web/node_modules/.package-lock.json
	$(WEB_TESTS)

# The same tests built with AddressSanitizer and UndefinedBehaviorSanitizer;
# any report fails the run.
test-sanitize: deps corpus
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORB_SANITIZE=ON -DORB_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 LSAN_OPTIONS=suppressions=$(abspath tests/lsan.supp) UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ORB_CORPUS_DIR=$(abspath $(BUILD))/corpus ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The module fuzzer (clang, libFuzzer, ASan and UBSan) in its own build
# folder, run for FUZZ_SECONDS from the seed modules and the fetched corpus;
# any crash, timeout, leak or out-of-memory input fails. FUZZ_FORK=N runs N
# processes. The working corpus and findings stay in $(FUZZ_BUILD)/fuzz-run.
fuzz: deps corpus
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DORB_FUZZ=ON -DORB_TESTS=OFF -DORB_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target module_fuzzer fuzz_seeds music_module
	fuzz/run-fuzzer.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(abspath $(BUILD))/corpus

lint: build
	scripts/lint.sh $(BUILD)

# Every benchmark program in turn; each ends with a summary of its ratios.
# The last is the browser build's: its download, time to the first frame
# and CPU per frame, in Debian's chromium.
bench: build corpus web tests/web/node_modules/.package-lock.json
	@status=0; for b in $(BUILD)/bench/bench_*; do echo "== $$b"; \
	  ORB_CORPUS_DIR=$(abspath $(BUILD))/corpus $$b || status=1; done; \
	  echo "== bench/web.mjs"; SITE=$(abspath $(WEB_BUILD))/site node bench/web.mjs || status=1; exit $$status

bench-web: web tests/web/node_modules/.package-lock.json
	SITE=$(abspath $(WEB_BUILD))/site node bench/web.mjs

# The programs, the module, the manual pages, the desktop entry, its icons
# and the AppStream metadata under $(PREFIX) (below $(DESTDIR) when given).
# The build is configured for $(PREFIX), the installed data folder the show
# looks in; $(BUILD)/install_manifest.txt lists what was installed.
install: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target orb modplay music_module icons dist_files
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# Removes the files the last install listed (below $(DESTDIR), as given to
# the install), and the folders of orb's own that it leaves empty.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || \
	  { echo "$(BUILD)/install_manifest.txt: No such file (it is written by make install)" >&2; exit 1; }
	@while IFS= read -r f || [ -n "$$f" ]; do rm -fv -- "$(DESTDIR)$$f"; done < $(BUILD)/install_manifest.txt
	@while IFS= read -r f || [ -n "$$f" ]; do dirname -- "$(DESTDIR)$$f"; done < $(BUILD)/install_manifest.txt | sort -u | \
	  while IFS= read -r d; do [ "$${d##*/}" != orb ] || [ ! -d "$$d" ] || rmdir -v --ignore-fail-on-non-empty -- "$$d"; done

# The Debian package, $(DEB_BUILD)/orb_VERSION-1_ARCH.deb: a build of its own
# for /usr, hardened as Debian builds are, packed by CPack.
DEB_CXXFLAGS ?= -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fno-ident
DEB_LDFLAGS ?= -Wl,-z,relro -Wl,-z,now
deb: deps
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DORB_TESTS=OFF -DORB_BENCH=OFF -DCMAKE_CXX_FLAGS="$(DEB_CXXFLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(DEB_LDFLAGS)"
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WEB_BUILD) $(DEB_BUILD)

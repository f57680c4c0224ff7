# Sourced by .ci/fuzz and fuzz/campaign: building the targets, the sanitizers' options of their
# runs and each target's dictionary. Expects the shell in the source tree's root.

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:quarantine_size_mb=64:malloc_context_size=20"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# tsr_fuzz_build <build folder>: configures with clang and builds only the fuzz targets, their
# seeds and what they link; like the sanitizer build, a unity build linked by lld.
tsr_fuzz_build() {
    CC=clang CXX=clang++ cmake -S . -B "$1" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
        -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 \
        -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
        -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld \
        -DTSR_FUZZ=ON >/dev/null
    cmake --build "$1" --target fuzz_all
}

# tsr_fuzz_dict <target's name without "fuzz_">: sets the array dict to the libFuzzer argument
# of its family's dictionary, or to nothing when there is none.
tsr_fuzz_dict() {
    local family=${1%_reader}
    family=${family%_folder}
    dict=()
    if [ -f "$PWD/fuzz/dict/$family.dict" ]; then
        dict=(-dict="$PWD/fuzz/dict/$family.dict")
    fi
}

"""The asset look-up with Brotli decompression, by asset_lookup_bench."""
import os

from .programs import google_benchmark


def measure(bench):
    return google_benchmark(os.path.join(bench, "asset_lookup_bench"))


def print_report(assets):
    print("\nAsset look-up with Brotli decompression (median of 5 repetitions)")
    for name, label in (("BM_LookUpScript", "page script"), ("BM_LookUpIndexHtml", "index.html"),
                        ("BM_ResolveRoot", 'resolve_asset("/")'),
                        ("BM_LookUpAbsentKey", "absent key")):
        print(f"  {label:<38}{assets[name]:8.2f} us")

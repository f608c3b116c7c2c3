import { zodResolver } from "@hookform/resolvers/zod";
import { render, renderHook, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { useForm } from "react-hook-form";
import { describe, expect, it, vi } from "vitest";
import { z } from "zod";

import { Button } from "@/components/ui/button";
import {
  Form,
  FormControl,
  FormDescription,
  FormField,
  FormItem,
  FormLabel,
  FormMessage,
  useFormField,
} from "@/components/ui/form";
import { Input } from "@/components/ui/input";

const addressSchema = z.object({
  address: z.string().regex(/^\d+\.\d+\.\d+\.\d+$/, "Invalid ip"),
});

function AddressForm({ onValid }: { onValid: (values: z.infer<typeof addressSchema>) => void }) {
  const form = useForm({ resolver: zodResolver(addressSchema), defaultValues: { address: "" } });
  return (
    <Form {...form}>
      <form onSubmit={form.handleSubmit(onValid)}>
        <FormField
          control={form.control}
          name="address"
          render={({ field }) => (
            <FormItem>
              <FormLabel>Server address</FormLabel>
              <FormControl>
                <Input placeholder="Ex. 192.168.0.2" {...field} />
              </FormControl>
              <FormDescription>The server on your network.</FormDescription>
              <FormMessage />
            </FormItem>
          )}
        />
        <Button>Submit</Button>
      </form>
    </Form>
  );
}

function renderAddressForm() {
  const onValid = vi.fn();
  render(<AddressForm onValid={onValid} />);
  const input = screen.getByRole("textbox");
  return {
    onValid,
    input,
    label: screen.getByText("Server address"),
    description: screen.getByText("The server on your network."),
    submit: () => userEvent.click(screen.getByRole("button", { name: "Submit" })),
  };
}

describe("a form field", () => {
  it("without an error names only its description and shows no message", () => {
    const { input, label, description } = renderAddressForm();
    expect(label).toHaveAttribute("data-slot", "form-label");
    expect(label).toHaveAttribute("data-error", "false");
    expect(input).toHaveAttribute("data-slot", "form-control");
    expect(input).toHaveAttribute("aria-invalid", "false");
    expect(input).toHaveAttribute("aria-describedby", description.id);
    expect(document.querySelector('[data-slot="form-message"]')).toBeNull();
    expect(screen.getByLabelText("Server address")).toBe(input);
  });

  it("with an error marks label and control and shows the message", async () => {
    const { input, label, description, submit, onValid } = renderAddressForm();
    await userEvent.type(input, "not an address");
    await submit();

    const message = screen.getByText("Invalid ip");
    expect(onValid).not.toHaveBeenCalled();
    expect(message).toHaveAttribute("data-slot", "form-message");
    expect(label).toHaveAttribute("data-error", "true");
    expect(input).toHaveAttribute("aria-invalid", "true");
    expect(input).toHaveAttribute("aria-describedby", `${description.id} ${message.id}`);
    expect(input).toHaveFocus();
  });

  it("drops the error once the value is valid and submitted", async () => {
    const { input, label, description, submit, onValid } = renderAddressForm();
    await submit();
    expect(screen.getByText("Invalid ip")).toBeInTheDocument();

    await userEvent.type(input, "192.168.0.2");
    await submit();
    expect(onValid).toHaveBeenCalledWith({ address: "192.168.0.2" }, expect.anything());
    expect(screen.queryByText("Invalid ip")).toBeNull();
    expect(label).toHaveAttribute("data-error", "false");
    expect(input).toHaveAttribute("aria-describedby", description.id);
  });

  it("gives each item its own identifiers", () => {
    function TwoFields() {
      const form = useForm({ defaultValues: { a: "", b: "" } });
      return (
        <Form {...form}>
          {(["a", "b"] as const).map((name) => (
            <FormField
              key={name}
              control={form.control}
              name={name}
              render={({ field }) => (
                <FormItem>
                  <FormLabel>{name}</FormLabel>
                  <FormControl>
                    <Input {...field} />
                  </FormControl>
                </FormItem>
              )}
            />
          ))}
        </Form>
      );
    }
    render(<TwoFields />);
    const [first, second] = screen.getAllByRole("textbox");
    expect(first.id).toMatch(/-form-item$/);
    expect(first.id).not.toBe(second.id);
    expect(screen.getByLabelText("b")).toBe(second);
  });
});

describe("FormMessage", () => {
  function FieldWithMessage({ error, children }: { error?: string; children?: ReactNode }) {
    const form = useForm({
      defaultValues: { a: "" },
      errors: error === undefined ? {} : { a: { type: "manual", message: error } },
    });
    return (
      <Form {...form}>
        <FormField
          control={form.control}
          name="a"
          render={() => (
            <FormItem>
              <FormMessage>{children}</FormMessage>
            </FormItem>
          )}
        />
      </Form>
    );
  }

  it.each([
    { name: "error text over children", error: "Required", children: "Hint", shown: "Required" },
    { name: "children without an error", error: undefined, children: "Hint", shown: "Hint" },
    { name: "nothing for an error without text", error: "", children: "Hint", shown: null },
    {
      name: "nothing without error or children",
      error: undefined,
      children: undefined,
      shown: null,
    },
  ])("shows $name", ({ error, children, shown }) => {
    render(<FieldWithMessage error={error}>{children}</FieldWithMessage>);
    const message = document.querySelector('[data-slot="form-message"]');
    expect(message?.textContent ?? null).toBe(shown);
  });
});

describe("useFormField", () => {
  function InsideFormOnly({ children }: { children: ReactNode }) {
    const form = useForm();
    return <Form {...form}>{children}</Form>;
  }

  it.each([
    { name: "outside any form", wrapper: undefined },
    { name: "inside a form but outside a field", wrapper: InsideFormOnly },
  ])("fails $name", ({ wrapper }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => useFormField(), { wrapper })).toThrow(
      "useFormField should be used within <FormField>",
    );
  });

  it("fails inside a field but outside an item, naming the item", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    function FieldWithoutItem() {
      const form = useForm({ defaultValues: { a: "" } });
      return (
        <Form {...form}>
          <FormField control={form.control} name="a" render={() => <FormLabel>A</FormLabel>} />
        </Form>
      );
    }
    expect(() => render(<FieldWithoutItem />)).toThrow(
      "useFormField should be used within <FormItem>",
    );
  });

  it.each([
    { name: "FormLabel", part: <FormLabel>Name</FormLabel> },
    { name: "FormDescription", part: <FormDescription>About</FormDescription> },
    { name: "FormMessage", part: <FormMessage>Hint</FormMessage> },
    {
      name: "FormControl",
      part: (
        <FormControl>
          <Input />
        </FormControl>
      ),
    },
  ])("stops $name placed outside a field", ({ part }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<InsideFormOnly>{part}</InsideFormOnly>)).toThrow(
      "useFormField should be used within <FormField>",
    );
  });
});
